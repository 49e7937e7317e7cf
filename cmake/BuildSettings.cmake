# Build settings shared by every target of the project.

# The assertions on division by zero are part of the program's behaviour, so no
# configuration may compile them away: drop the NDEBUG that CMake adds.
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_CXX_FLAGS_${config}
                       "${CMAKE_CXX_FLAGS_${config}}")
endforeach()

# The shot's arithmetic is fixed to the last bit. Forbid fused multiply-add
# and every value-changing optimisation; pass the same at link time, where
# link-time optimisation compiles the code again.
add_library(electron_beam_settings INTERFACE)
add_library(electron_beam::settings ALIAS electron_beam_settings)
target_compile_options(electron_beam_settings INTERFACE -ffp-contract=off -fno-fast-math)
target_link_options(electron_beam_settings INTERFACE -ffp-contract=off -fno-fast-math)

# The page is a file in the repository's documents, the same from every clone:
# the assertions' file names in it are relative to the source folder.
if(EMSCRIPTEN)
  target_compile_options(electron_beam_settings INTERFACE
                         "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
endif()

# Warnings, per target.
add_library(electron_beam_warnings INTERFACE)
add_library(electron_beam::warnings ALIAS electron_beam_warnings)
target_compile_options(electron_beam_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wold-style-cast -Wnon-virtual-dtor -Wcast-align -Wdouble-promotion)
if(ELECTRON_BEAM_WERROR)
  target_compile_options(electron_beam_warnings INTERFACE -Werror)
endif()

if(ELECTRON_BEAM_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(electron_beam_settings INTERFACE ${sanitize_flags})
  target_link_options(electron_beam_settings INTERFACE ${sanitize_flags})
endif()

# The fuzz harness wants coverage feedback from every library it runs.
if(ELECTRON_BEAM_FUZZ)
  target_compile_options(electron_beam_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The flight loop calls operator/ of the vector class, which lives in its own
# source file; link-time optimisation lets it be inlined there. The delivered
# (Release) build has it, per target, wherever the compiler supports it; the
# sanitizer and fuzzing builds do without, and so does the page's WebAssembly
# build: Debian's Emscripten ships no link-time-optimised system libraries.
set(electron_beam_ipo_supported NO)
if(NOT ELECTRON_BEAM_SANITIZE AND NOT ELECTRON_BEAM_FUZZ AND NOT EMSCRIPTEN)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT electron_beam_ipo_supported OUTPUT ipo_output LANGUAGES CXX)
  if(NOT electron_beam_ipo_supported)
    message(WARNING "Link-time optimisation is not available: ${ipo_output}")
  endif()
endif()

# Optimises the target at link time in Release builds, when supported.
# Every library and executable of the project calls it.
function(electron_beam_optimise_at_link_time target)
  if(electron_beam_ipo_supported)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endfunction()

# Makes the folder dir reachable, to the target and to whatever links it, as
# "name/...", through a folder of its own under the build tree that holds
# nothing else: a target sees only the folders of what it links.
function(electron_beam_offer_folder target scope dir name)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  cmake_path(GET name PARENT_PATH parent)
  file(MAKE_DIRECTORY "${root}/${parent}")
  file(CREATE_LINK "${dir}" "${root}/${name}" SYMBOLIC)
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# Adds a library of the project with its settings and warnings. It offers
# its own folder only, its headers included by their path in the project
# ("physics/flight.h", "experiments/shots/shots.h").
function(electron_beam_add_library name)
  add_library(${name} ${ARGN})
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}"
             OUTPUT_VARIABLE layer)
  electron_beam_offer_folder(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" ${layer})
  target_link_libraries(${name} PUBLIC electron_beam::settings PRIVATE electron_beam::warnings)
  electron_beam_optimise_at_link_time(${name})
endfunction()
