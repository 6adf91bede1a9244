# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DGENERATOR=<program> -DEXPECTED=<checked-in file> -DOUTPUT=<scratch file> -P this
# Fails when the generator no longer makes the checked-in file byte for byte.
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${rc}")
endif()
file(SHA256 ${EXPECTED} expected)
file(SHA256 ${OUTPUT} actual)
if(NOT expected STREQUAL actual)
    message(FATAL_ERROR "${EXPECTED} differs from what ${GENERATOR} makes; regenerate it")
endif()
