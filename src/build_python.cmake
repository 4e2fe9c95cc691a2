# Python 3 with fontTools (python3-fonttools) makes the symbol and dingbats files of the font
# catalogue (fixer/assets) and the glyph tables of the font stage (fixer/fonts) at build time.
# Both folders read NUVRA_PYTHON3, so it is found here, before either of them.
find_program(NUVRA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NUVRA_PYTHON3)
    find_program(NUVRA_PYTHON3 python3 REQUIRED)
endif()
execute_process(COMMAND "${NUVRA_PYTHON3}" -c "import fontTools.pens.cu2quPen"
                RESULT_VARIABLE fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(fonttools_missing)
    message(FATAL_ERROR "Build-time Python: ${NUVRA_PYTHON3} cannot import fontTools "
                        "(install the Debian package python3-fonttools: bash scripts/bootstrap.sh)")
endif()
set(NUVRA_PYTHON3 "${NUVRA_PYTHON3}" CACHE FILEPATH "Python 3 with fontTools" FORCE)
