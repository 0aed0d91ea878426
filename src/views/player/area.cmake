# The player area's later sources (the first ones are listed in src/CMakeLists.txt).
target_sources(quorvel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/set_subtitle_widget_state.h
    ${CMAKE_CURRENT_LIST_DIR}/set_subtitle_widget_state.cpp
)
