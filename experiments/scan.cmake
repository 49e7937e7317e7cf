# beam-scan in its parts, one library per folder, each above the ones it uses:
#   run          the threaded run of many shots in order, and its progress bar
#   plot         the drawing layer: figures, panels, axes, marks, SVG
#   experiments  what the commands compute: shots, sweeps, traces, Rutherford
#   locate       the measurements and the fit of the field charge to them
#   outputs      files written whole or not at all, CSV, reports and tables
#   pictures     each command's picture, drawn with the plot layer
#   cli          the command line: options and one file per command
# The page links the libraries it draws with; only cli needs CLI11.
find_package(Threads REQUIRED)

add_subdirectory(run)
add_subdirectory(plot)
add_subdirectory(experiments)
# The fit needs Eigen (Debian: libeigen3-dev), header-only: the page's
# Emscripten build takes the host's headers too, which hold no compiled code.
if(EMSCRIPTEN)
  find_package(Eigen3 3.4 NO_MODULE QUIET NO_CMAKE_FIND_ROOT_PATH)
else()
  find_package(Eigen3 3.4 REQUIRED NO_MODULE)
endif()
if(TARGET Eigen3::Eigen)
  add_subdirectory(locate)
endif()
add_subdirectory(outputs)
add_subdirectory(pictures)
if(CLI11_FOUND)
  add_subdirectory(cli)
endif()
