#pragma once

#include "live_list_models.h"
#include "live_lists.h"
#include "live_screen_state.h"
#include "live_support.h"
#include "models/category.h"
#include "models/channel.h"
#include "player/mpv_engine.h"
#include "repositories/content/title_index.h"
#include "shared/utils/catalogue_lookup.h"

#include "views/player/channel_player_state.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "player/mpv_player.h"

class ContentBloc;
struct ContentState;

// The live-TV screen: the category and channel columns from the content state, the preview on
// the screen's one player with the guide now and next, and the same player filling the screen.
// Keys, the PIN rule, zapping (by key, by skip and by channel number) and the guide requests
// live here; the view draws and forwards input.
class ChannelsScreenState : public LiveScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY listsChanged)
    Q_PROPERTY(CategoryListModel *categories READ categories CONSTANT)
    Q_PROPERTY(ChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY selectionChanged)
    Q_PROPERTY(int selectedChannelIndex READ selectedChannelIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool isCategoryFocused READ isCategoryFocused NOTIFY selectionChanged)
    Q_PROPERTY(bool isPlayerFullScreen READ isPlayerFullScreen NOTIFY modeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY modeChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY modeChanged)
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY channelChanged)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY channelChanged)
    Q_PROPERTY(bool channelLiked READ channelLiked NOTIFY channelChanged)
    Q_PROPERTY(QVariantList shownPrograms READ shownProgramRows NOTIFY programsChanged)
    Q_PROPERTY(bool isProgramsLoaded READ isProgramsLoaded NOTIFY programsChanged)
    Q_PROPERTY(QString typedNumber READ typedNumber NOTIFY typedNumberChanged)
    // "REC 12:34" while the playing channel is recorded.
    Q_PROPERTY(QString recordingText READ recordingText NOTIFY recordingChanged)
    Q_PROPERTY(MpvPlayer *player READ player CONSTANT)
    // A channel to play in full screen as soon as the lists are there (a reminder's switch).
    Q_PROPERTY(QString startChannelId READ startChannelId WRITE setStartChannelId)

public:
    enum Column { CategoryColumn = 0, ChannelColumn = 1 };
    Q_ENUM(Column)
    // How long a typed channel number waits for another digit.
    static constexpr int kNumberWaitMs = 1500;
    static constexpr int kMaxNumberDigits = 6;
    // How long a channel plays before it joins the recently viewed ones.
    static constexpr int kWatchedAfterMs = 10000;

    explicit ChannelsScreenState(QObject *parent = nullptr);
    ~ChannelsScreenState() override;

    // Runs for every instance, before QML binds its player: where tests and benchmarks give
    // their own player options.
    static void setCreatedHook(std::function<void(ChannelsScreenState *)> hook);

    // For tests: a guide and player options other than the application's.
    void setGuideSource(live::GuideSource source) { m_guide = std::move(source); }
    void setPlayerOptions(const MpvPlayerOptions &options) { m_playerOptions = options; }
    void setWatchedAfterMs(int ms) { m_watchTimer.setInterval(ms); }

    bool loading() const { return m_loading; }
    CategoryListModel *categories() { return &m_categoryModel; }
    ChannelListModel *channels() { return &m_channelModel; }
    int selectedCategoryIndex() const { return m_categoryPosition; }
    int selectedChannelIndex() const { return m_channelPosition; }
    bool isCategoryFocused() const { return m_isCategoryFocused; }
    bool isPlayerFullScreen() const { return m_isPlayerFullScreen; }
    bool isPlaying() const { return m_isPlaying; }
    bool canGoBack() const { return m_canGoBack; }
    bool hasChannel() const { return m_selectedChannel != nullptr; }
    QString channelTitle() const;
    bool channelLiked() const { return m_selectedChannel && m_selectedChannel->liked; }
    QVariantList shownProgramRows() const;
    bool isProgramsLoaded() const { return m_isProgramsLoaded; }
    QString typedNumber() const { return m_typedNumber; }
    // The screen's one player, made with the screen and released with it.
    MpvPlayer *player();

    CategoryPtr selectedCategory() const { return m_selectedCategory; }
    ChannelPtr selectedChannel() const { return m_selectedChannel; }
    QString recordingText() const;
    // The record key: records the playing channel, or asks whether to stop its recording.
    void recordPlaying();
    const std::vector<ProgramPtr> &shownPrograms() const { return m_shownPrograms; }
    ProgramPtr currentProgram() const { return m_currentProgram; }

    // The channel player that shows the player: this screen hands it the channel and answers
    // its back, skip, refresh and watched reports. In full screen its control bar sees each
    // key before this screen's table.
    Q_INVOKABLE void attachPlayer(ChannelPlayerState *playerState);

    // Key down. `searchFocused`: the search field has the keyboard focus. True when used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat, bool searchFocused = false);
    // A click on a category entry (its PIN question is the entry's own).
    Q_INVOKABLE void categoryClicked(int position);
    // A click on a channel row.
    Q_INVOKABLE void channelClicked(int position);
    // A click on the preview.
    Q_INVOKABLE void enlarge();
    // The full-screen player's back action.
    Q_INVOKABLE void leaveFullScreen();
    // The player's channel skip.
    Q_INVOKABLE void onSkip(bool next);
    Q_INVOKABLE void onCatchUp();
    // The guide grid over this screen; the preview pauses while it shows.
    Q_INVOKABLE void openGuide();
    // Plays the channel with this id in full screen (from the guide or a reminder).
    void playChannel(const QString &channelId);
    QString startChannelId() const { return m_startChannelId; }
    void setStartChannelId(const QString &id) { m_startChannelId = id; }
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void afterFirstLayout();
    // Ends a typed channel number now (as the wait or Enter does).
    Q_INVOKABLE void commitTypedNumber();

    void selectCategory(int position, bool willScroll = false);
    void selectChannel(int position);

signals:
    void recordingChanged();
    void listsChanged();
    void modeChanged();
    void channelChanged();
    void programsChanged();
    void typedNumberChanged();
    // The view gives the entry of the column the keyboard focus.
    void focusRequested(int column, int index);
    // The view scrolls the column so that `index` is its first row (0: its top).
    void scrollRequested(int column, int index, int milliseconds);
    // The view scrolls the column just enough to show `index`.
    void revealRequested(int column, int index);

private:
    void contentChanged() override;
    void rebuild();
    void refilterChannels(const ContentState &state);
    void updatePlayer();
    void setSelectedChannel(const ChannelPtr &channel);
    void clearGuide();
    QCoro::Task<> getPrograms();
    bool needsPin(const ChannelModel &channel) const;
    void moveToChannel(int position, bool reveal);
    void selectCategoryByKey(int position, bool willScroll);
    void selectChannelChecked(int position, bool reveal);
    void focusLater(int column, int index);
    bool handleNumberKey(int key);
    void cancelTypedNumber();
    // Selects and plays `channel`: in the column shown, else in its own category (or "all").
    void showChannel(const ChannelPtr &channel);
    // Plays a channel that has no row in the list shown, with no row highlighted.
    void playWithoutRow(const ChannelPtr &channel);
    // The position in the column of the category that lists `channel` as its own; -1 when
    // none is shown.
    int ownCategoryPosition(const ChannelModel &channel) const;
    // The PIN rule for showing `channel` in the category `showChannel` would list it in.
    bool needsPinToShow(const ChannelModel &channel) const;
    void zapToPreviousChannel();
    void pauseWhile(const QString &screen, const QVariantMap &properties);
    void setTypedNumber(const QString &number);
    // The playing channel joins the recently viewed ones, once per selection.
    void recordWatched();
    void followPlaying();
    bool handleTable(int key);

    live::GuideSource m_guide;
    MpvPlayerOptions m_playerOptions;
    std::unique_ptr<MpvPlayer> m_player;
    QPointer<ChannelPlayerState> m_playerState;

    CategoryListModel m_categoryModel;
    ChannelListModel m_channelModel;
    std::vector<CategoryPtr> m_categoryList;
    catalogue::HiddenCategories m_hidden;
    bool m_loading = false;
    int m_categoryPosition = -1;
    int m_channelPosition = -1;
    CategoryPtr m_selectedCategory;
    ChannelPtr m_selectedChannel;
    ChannelPtr m_previousChannel;
    std::vector<ProgramPtr> m_shownPrograms;
    ProgramPtr m_currentProgram;
    bool m_isProgramsLoaded = false;
    bool m_canGoBack = true;
    bool m_isCategoryFocused = true;
    bool m_isFirstBuild = true;
    bool m_isPlaying = true;
    bool m_isPlayerFullScreen = false;

    // What the channel column was last computed from.
    struct ColumnInputs {
        std::shared_ptr<const std::vector<ChannelPtr>> channels;
        std::shared_ptr<const std::vector<CategoryPtr>> categories;
        CategoryPtr category;
        QString search;
        bool operator==(const ColumnInputs &) const = default;
    };
    ColumnInputs m_columnInputs;
    // The search index of the content state's channel list it was built for.
    std::shared_ptr<const std::vector<ChannelPtr>> m_indexedChannels;
    TitleIndex m_titles;

    live::PlaylistNumbers m_numbers;
    QString m_typedNumber;
    QTimer m_numberTimer;
    // Runs while the selected channel plays; a channel scrolled past is not recorded.
    QTimer m_watchTimer;
    ChannelPtr m_recordedChannel;
    bool m_streamLoaded = false; // the selected channel's own stream has been opened
    QString m_startChannelId;
};
