# Renders every SVG picture in a folder with librsvg's rsvg-convert, which
# many image viewers and converters share, and fails on any complaint: an
# error status, a message on standard error, or no image.
#
# Run as: cmake -DRSVG_CONVERT=... -DPICTURES=.../docs -DWORK_DIR=... -P render_test.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB pictures "${PICTURES}/*.svg")
if(NOT pictures)
  message(FATAL_ERROR "no SVG pictures in ${PICTURES}")
endif()
set(failures)
foreach(picture IN LISTS pictures)
  get_filename_component(name "${picture}" NAME_WE)
  set(image "${WORK_DIR}/${name}.png")
  execute_process(COMMAND "${RSVG_CONVERT}" --width=1200 --format=png --output=${image} ${picture}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    list(APPEND failures "${name}.svg: status ${status}: ${errors}")
  elseif(NOT EXISTS "${image}")
    list(APPEND failures "${name}.svg: no image")
  else()
    file(SIZE "${image}" size)
    if(size EQUAL 0)
      list(APPEND failures "${name}.svg: an empty image")
    endif()
  endif()
  message(STATUS "${name}.svg -> ${image}")
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "rsvg-convert could not draw every picture:\n${text}")
endif()
