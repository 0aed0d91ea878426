# Live TV: the channels screen, the catch-up screen and the catch-up chain.
set(channels_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(quorvel_ui PRIVATE
    ${channels_dir}/live_lists.h ${channels_dir}/live_lists.cpp
    ${channels_dir}/live_list_models.h ${channels_dir}/live_list_models.cpp
    ${channels_dir}/live_support.h ${channels_dir}/live_support.cpp
    ${channels_dir}/live_screen_state.h ${channels_dir}/live_screen_state.cpp
    ${channels_dir}/channels_screen_state.h ${channels_dir}/channels_screen_state.cpp
    ${channels_dir}/catch_up_screen_state.h ${channels_dir}/catch_up_screen_state.cpp
    ${channels_dir}/full_catch_up_screen_state.h ${channels_dir}/full_catch_up_screen_state.cpp
    ${channels_dir}/full_catch_up_channel_screen_state.h
    ${channels_dir}/full_catch_up_channel_screen_state.cpp
    ${channels_dir}/full_catch_up_program_screen_state.h
    ${channels_dir}/full_catch_up_program_screen_state.cpp
    ${channels_dir}/program_player_screen_state.h ${channels_dir}/program_player_screen_state.cpp
    ${channels_dir}/guide_layout.h ${channels_dir}/guide_layout.cpp
    ${channels_dir}/guide_screen_state.h ${channels_dir}/guide_screen_state.cpp
    ${channels_dir}/guide_grid_item.h ${channels_dir}/guide_grid_item.cpp
    ${channels_dir}/reminders.h ${channels_dir}/reminders.cpp
)
qt_target_qml_sources(quorvel_ui QML_FILES
    views/channels/ChannelsScreen.qml
    views/channels/ChannelItem.qml
    views/channels/ProgramItem.qml
    views/channels/CatchUpScreen.qml
    views/channels/CatchUpDayItem.qml
    views/channels/CatchUpProgramItem.qml
    views/channels/FullCatchUpScreen.qml
    views/channels/FullCatchUpChannelScreen.qml
    views/channels/FullCatchUpProgramScreen.qml
    views/channels/CatchUpChannelItem.qml
    views/channels/FullCatchUpProgramItem.qml
    views/channels/ProgramPlayerScreen.qml
    views/channels/GuideScreen.qml
    views/channels/ReminderOffer.qml
)
# The generated type registrations include the headers by file name.
target_include_directories(quorvel_ui PUBLIC ${channels_dir})
