# The settings page, the parental lock and the preference panels.
target_sources(quorvel_ui PRIVATE
    views/setting/setting_support.h views/setting/setting_support.cpp
    views/setting/check_list_state.h views/setting/check_list_state.cpp
    views/setting/setting_screen_state.h views/setting/setting_screen_state.cpp
    views/setting/setting_lock_widget_state.h views/setting/setting_lock_widget_state.cpp
    views/setting/lock_category_list_state.h views/setting/lock_category_list_state.cpp
    views/setting/setting_clear_widget_state.h views/setting/setting_clear_widget_state.cpp
    views/setting/setting_choice_state.h views/setting/setting_choice_state.cpp
    views/setting/setting_subtitle_widget_state.h views/setting/setting_subtitle_widget_state.cpp
    views/setting/setting_recording_widget_state.h views/setting/setting_recording_widget_state.cpp
)
qt_target_qml_sources(quorvel_ui QML_FILES
    views/setting/SettingScreen.qml
    views/setting/SettingLockWidget.qml
    views/setting/CheckListPanel.qml
    views/setting/LockCategoryList.qml
    views/setting/SettingClearWidget.qml
    views/setting/ChoicePanel.qml
    views/setting/SettingLanguageWidget.qml
    views/setting/SettingTimeWidget.qml
    views/setting/SettingStreamFormatWidget.qml
    views/setting/SettingAutomaticWidget.qml
    views/setting/SettingSubtitleWidget.qml
    views/setting/SettingAudioLanguageWidget.qml
    views/setting/SettingSubtitleLanguageWidget.qml
    views/setting/HsvColorPicker.qml
    views/setting/SettingRecordingWidget.qml
)
# The generated type registrations include the headers by file name.
target_include_directories(quorvel_ui PUBLIC views/setting)
