// The parameter vector as a record of named fields, loaded at the start of a
// callback. The fields are the vector's 100 doubles in storage order, unchanged.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "model/layout.hpp"

namespace adm1::model {

struct Parameters {
  double f_sI_xc;         // [0] -
  double f_xI_xc;         // [1] -
  double f_ch_xc;         // [2] -
  double f_pr_xc;         // [3] -
  double f_li_xc;         // [4] -
  double N_xc;            // [5] kmole nitrogen/kg COD
  double N_I;             // [6] kmole nitrogen/kg COD
  double N_aa;            // [7] kmole nitrogen/kg COD
  double C_xc;            // [8] kmole carbon/kg COD
  double C_sI;            // [9] kmole carbon/kg COD
  double C_ch;            // [10] kmole carbon/kg COD
  double C_pr;            // [11] kmole carbon/kg COD
  double C_li;            // [12] kmole carbon/kg COD
  double C_xI;            // [13] kmole carbon/kg COD
  double C_su;            // [14] kmole carbon/kg COD
  double C_aa;            // [15] kmole carbon/kg COD
  double f_fa_li;         // [16] -
  double C_fa;            // [17] kmole carbon/kg COD
  double f_h2_su;         // [18] -
  double f_bu_su;         // [19] -
  double f_pro_su;        // [20] -
  double f_ac_su;         // [21] -
  double N_bac;           // [22] kmole nitrogen/kg COD
  double C_bu;            // [23] kmole carbon/kg COD
  double C_pro;           // [24] kmole carbon/kg COD
  double C_ac;            // [25] kmole carbon/kg COD
  double C_bac;           // [26] kmole carbon/kg COD
  double Y_su;            // [27] kg COD/kg COD
  double f_h2_aa;         // [28] -
  double f_va_aa;         // [29] -
  double f_bu_aa;         // [30] -
  double f_pro_aa;        // [31] -
  double f_ac_aa;         // [32] -
  double C_va;            // [33] kmole carbon/kg COD
  double Y_aa;            // [34] kg COD/kg COD
  double Y_fa;            // [35] kg COD/kg COD
  double Y_c4;            // [36] kg COD/kg COD
  double Y_pro;           // [37] kg COD/kg COD
  double C_ch4;           // [38] kmole carbon/kg COD
  double Y_ac;            // [39] kg COD/kg COD
  double Y_h2;            // [40] kg COD/kg COD
  double k_dis;           // [41] 1/d
  double k_hyd_ch;        // [42] 1/d
  double k_hyd_pr;        // [43] 1/d
  double k_hyd_li;        // [44] 1/d
  double K_S_IN;          // [45] kmole nitrogen/m3
  double k_m_su;          // [46] 1/d
  double K_S_su;          // [47] kg COD/m3
  double pH_UL_aa;        // [48] pH
  double pH_LL_aa;        // [49] pH
  double k_m_aa;          // [50] 1/d
  double K_S_aa;          // [51] kg COD/m3
  double k_m_fa;          // [52] 1/d
  double K_S_fa;          // [53] kg COD/m3
  double K_Ih2_fa;        // [54] kg COD/m3
  double k_m_c4;          // [55] 1/d
  double K_S_c4;          // [56] kg COD/m3
  double K_Ih2_c4;        // [57] kg COD/m3
  double k_m_pro;         // [58] 1/d
  double K_S_pro;         // [59] kg COD/m3
  double K_Ih2_pro;       // [60] kg COD/m3
  double k_m_ac;          // [61] 1/d
  double K_S_ac;          // [62] kg COD/m3
  double K_I_nh3;         // [63] kmole nitrogen/m3
  double pH_UL_ac;        // [64] pH
  double pH_LL_ac;        // [65] pH
  double k_m_h2;          // [66] 1/d
  double K_S_h2;          // [67] kg COD/m3
  double pH_UL_h2;        // [68] pH
  double pH_LL_h2;        // [69] pH
  double k_dec_Xsu;       // [70] 1/d
  double k_dec_Xaa;       // [71] 1/d
  double k_dec_Xfa;       // [72] 1/d
  double k_dec_Xc4;       // [73] 1/d
  double k_dec_Xpro;      // [74] 1/d
  double k_dec_Xac;       // [75] 1/d
  double k_dec_Xh2;       // [76] 1/d
  double R;               // [77] bar·m3/(kmole·K)
  double T_base;          // [78] K
  double T_op;            // [79] K
  double pK_w_base;       // [80] -
  double pK_a_va_base;    // [81] -
  double pK_a_bu_base;    // [82] -
  double pK_a_pro_base;   // [83] -
  double pK_a_ac_base;    // [84] -
  double pK_a_co2_base;   // [85] -
  double pK_a_IN_base;    // [86] -
  double k_A_Bva;         // [87] m3/(kmole·d)
  double k_A_Bbu;         // [88] m3/(kmole·d)
  double k_A_Bpro;        // [89] m3/(kmole·d)
  double k_A_Bac;         // [90] m3/(kmole·d)
  double k_A_Bco2;        // [91] m3/(kmole·d)
  double k_A_BIN;         // [92] m3/(kmole·d)
  double P_atm;           // [93] bar
  double kLa;             // [94] 1/d
  double p_gas_h2o_base;  // [95] bar
  double K_H_co2_base;    // [96] kmole/(m3·bar)
  double K_H_ch4_base;    // [97] kmole/(m3·bar)
  double K_H_h2_base;     // [98] kmole/(m3·bar)
  double k_P;             // [99] m3/(d·bar)
};

static_assert(std::is_trivially_copyable_v<Parameters>);
static_assert(sizeof(Parameters) == param::kCount * sizeof(double),
              "one field per parameter-vector element, no padding");
static_assert(offsetof(Parameters, R) == param::R * sizeof(double));
static_assert(offsetof(Parameters, k_P) == param::k_P * sizeof(double));

// Reads the first 100 elements of a parameter vector (the caller guarantees
// that many); further elements are ignored.
inline Parameters load_parameters(const double* vector) {
  Parameters p;
  std::memcpy(&p, vector, sizeof p);
  return p;
}

}  // namespace adm1::model
