"""The layout generator: a good table becomes enums, names, units and meanings;
every fault in a table stops it with the file, line and what was wrong."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

GENERATOR = pathlib.Path(sys.argv.pop(1)) if len(sys.argv) > 1 else None
HEADER = "index,name,unit,meaning\n"
PARAM = HEADER + "0,k_dis,1/d,disintegration rate constant\n1,T_op,K,operating temperature\n"


class GenerateLayoutTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def run_generator(self, tables):
        paths = []
        for name, text in tables.items():
            path = self.root / f"{name}.csv"
            path.write_text(text, encoding="utf-8")
            paths.append(str(path))
        out = self.root / "out"
        result = subprocess.run(
            [sys.executable, str(GENERATOR), str(out)] + paths, capture_output=True, text=True
        )
        return result, out

    def test_a_table_becomes_a_namespace(self):
        result, out = self.run_generator(
            {
                "param": PARAM,
                "algebraic": "# Behind the influent.\n" + HEADER
                + '33,S_H_ion,kmole/m3,"hydrogen ions, free"\n',
                "figure": "# Filled later.\n" + HEADER,
            }
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        layout = (out / "model" / "vector_layout.hpp").read_text(encoding="utf-8")
        for expected in [
            "// Behind the influent.\nnamespace algebraic {",
            "  S_H_ion = 33,",
            "inline constexpr std::size_t kFirst = 33;",
            '    {"S_H_ion", "kmole/m3"},',
            '    "hydrogen ions, free",',
            "namespace figure {",
            "inline constexpr std::array<Signal, kCount> kSignals{};",
        ]:
            self.assertIn(expected, layout)
        fields = (out / "model" / "parameter_fields.hpp").read_text(encoding="utf-8")
        self.assertIn("  double k_dis;  // [0] 1/d", fields)
        self.assertIn("  double T_op;   // [1] K", fields)

    def test_faults_name_file_line_and_value(self):
        cases = [
            ("header", "index,name,meaning\n", "header is index,name,meaning"),
            ("index gap", HEADER + "0,a,-,x\n2,b,-,y\n", "param.csv:3: index 2 of b, expected 1"),
            ("index text", HEADER + "one,a,-,x\n", "index 'one' is not a whole number"),
            ("name", HEADER + "0,2a,-,x\n", "name '2a' is not an identifier"),
            ("twice", HEADER + "0,a,-,x\n1,a,-,y\n", "param.csv:3: name 'a' appears twice"),
            ("no unit", HEADER + "0,a,,x\n", "param.csv:2: a has no unit"),
            ("no meaning", HEADER + "0,a,-,\n", "a has no meaning"),
            ("fields", HEADER + "0,a,-\n", "param.csv:2: 3 fields, expected 4"),
            ("quote", HEADER + '0,a,-,"say ""x"""\n', "the meaning of a holds a quote"),
            ("empty", "# only a comment\n", "no header line"),
        ]
        for label, text, message in cases:
            with self.subTest(label):
                result, out = self.run_generator({"param": text})
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse((out / "model" / "vector_layout.hpp").exists())

    def test_parameters_are_required(self):
        result, _ = self.run_generator({"state": HEADER + "0,S_su,kg COD/m3,sugars\n"})
        self.assertEqual(result.returncode, 1)
        self.assertIn("no param.csv", result.stderr)


if __name__ == "__main__":
    unittest.main()
