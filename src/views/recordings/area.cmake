# Recordings: the record key's actions, the list following the playlist, and its screen.
target_sources(quorvel_ui PRIVATE
    views/recordings/recording_actions.h views/recordings/recording_actions.cpp
    views/recordings/recordings_screen_state.h views/recordings/recordings_screen_state.cpp
)
qt_target_qml_sources(quorvel_ui QML_FILES
    views/recordings/RecordingsScreen.qml
)
target_include_directories(quorvel_ui PUBLIC views/recordings)
target_link_libraries(quorvel_ui PUBLIC quorvel_recording)
