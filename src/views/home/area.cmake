# The home screen: its wiring to the containers and the line shown when a playlist loads nothing.
target_sources(quorvel_ui PRIVATE views/home/home_screen_binding.cpp)
qt_target_qml_sources(quorvel_ui QML_FILES views/home/HomeLoadFailure.qml)
