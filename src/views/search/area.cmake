# The global search over live channels, movies and series.
target_sources(quorvel_ui PRIVATE
    views/search/search_channel_list_model.h views/search/search_channel_list_model.cpp
    views/search/search_screen_state.h views/search/search_screen_state.cpp
)
qt_target_qml_sources(quorvel_ui QML_FILES
    views/search/SearchScreen.qml
)
target_include_directories(quorvel_ui PUBLIC views/search)
