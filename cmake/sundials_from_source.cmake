# SUNDIALS built with optimisation from Debian's source package, once per
# build tree (scripts/build-sundials.sh), in place of Debian's packaged
# libraries, which are built without it. When the source cannot be fetched
# or built, the packaged libraries serve, with a warning saying why; the
# attempt is not repeated in this build tree until its marker is removed.
#
# Sets ADM1_SUNDIALS_PREFIX to the installation when there is one.
set(ADM1_SUNDIALS_PREFIX "")
set(sundials_prefix ${CMAKE_BINARY_DIR}/_deps/sundials)
set(sundials_work ${CMAKE_BINARY_DIR}/_deps/sundials-work)
set(sundials_failed ${CMAKE_BINARY_DIR}/_deps/sundials-failed.txt)

if(EXISTS ${sundials_failed})
  file(READ ${sundials_failed} reason)
  string(STRIP "${reason}" reason)
  message(STATUS "SUNDIALS: Debian's packaged libraries (${reason}; remove ${sundials_failed} "
                 "to try the optimised build again)")
else()
  # The script says on stderr what it does and, when it fails, why.
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-sundials.sh ${sundials_prefix} ${sundials_work}
    RESULT_VARIABLE built)
  if(built EQUAL 0)
    set(ADM1_SUNDIALS_PREFIX ${sundials_prefix})
  else()
    file(WRITE ${sundials_failed} "an earlier configuration could not build them\n")
    message(WARNING "Using Debian's packaged SUNDIALS libraries instead of an optimised build: "
                    "the engine computes the same, only slower. To try again, remove "
                    "${sundials_failed}.")
  endif()
endif()
