electron_beam_add_library(
  electron_beam_pictures
  hit_map.cpp
  hit_map.h
  rutherford_plot.cpp
  rutherford_plot.h
  sweep_layout.h
  sweep_models_plot.cpp
  sweep_models_plot.h
  sweep_plot.cpp
  sweep_plot.h
  trace_plot.cpp
  trace_plot.h)
add_library(electron_beam::pictures ALIAS electron_beam_pictures)
target_link_libraries(electron_beam_pictures PUBLIC electron_beam::experiments electron_beam::outputs
                                                    electron_beam::plot)
# The located charge's picture, where the fit is built.
if(TARGET electron_beam_locate)
  target_sources(electron_beam_pictures PRIVATE locate_plot.cpp locate_plot.h)
  target_link_libraries(electron_beam_pictures PUBLIC electron_beam::locate)
endif()
