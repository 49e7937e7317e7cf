# Parts of the build that a missing package leaves out. Each is named in the
# configure log and, so that nobody misses it there, in CTest's summary: as a
# skipped test whose name says what is left out and why, such as
#   left_out.beam-scan: CLI11 not found (Debian: libcli11-dev) (Skipped)

# Records that part is left out for reason, with a warning at configure time.
function(electron_beam_leave_out part reason)
  message(WARNING "${part} is left out: ${reason}")
  set_property(GLOBAL APPEND PROPERTY ELECTRON_BEAM_LEFT_OUT "${part}: ${reason}")
endfunction()

# A skipped test that names a part left out and the reason; for a test that
# cannot run, where testing is already enabled.
function(electron_beam_left_out_test part reason)
  set(name "left_out.${part}: ${reason}")
  add_test(NAME "${name}" COMMAND sh -c "echo \"$0 is left out: $1\"; exit 77" "${part}"
                                  "${reason}")
  set_tests_properties("${name}" PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The recorded parts as skipped tests; call once testing is enabled.
function(electron_beam_add_left_out_tests)
  get_property(parts GLOBAL PROPERTY ELECTRON_BEAM_LEFT_OUT)
  foreach(entry IN LISTS parts)
    string(FIND "${entry}" ": " colon)
    string(SUBSTRING "${entry}" 0 ${colon} part)
    math(EXPR after "${colon} + 2")
    string(SUBSTRING "${entry}" ${after} -1 reason)
    electron_beam_left_out_test("${part}" "${reason}")
  endforeach()
endfunction()
