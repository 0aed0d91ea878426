#pragma once

#include "blocs/app_blocs.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "models/record_meta_types.h"
#include "repositories/content/load_report.h"
#include "views/cards/entry_opener.h"
#include "views/cards/navigation_guard.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class UserBloc;

// The home screen: the featured movie, the favourite channels, the six-button menu and the
// newest movies, driven by keys like a remote. It also owns the program's exit dialog.
class HomeScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList menu READ menu NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList movies READ movies NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList channels READ channels NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap featured READ featured NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
    // What failed, in place of the rows, when the playlist loaded nothing; "" otherwise.
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY rowsChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool exitDialogOpen READ exitDialogOpen NOTIFY exitDialogOpenChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY selectionChanged)
    Q_PROPERTY(EntryOpener *opener READ openerObject CONSTANT)
public:
    // The rows, from the top, and the top bar's buttons.
    enum Row {
        NoRow = -1,
        ChannelsRow = 0,
        MenuRow = 1,
        MoviesRow = 2,
        TopBarRow = 3,
        FailureRow = 4 // the buttons under the failure line
    };
    Q_ENUM(Row)
    enum TopButton { ReloadButton = 0, AccountButton = 1, SettingsButton = 2 };
    Q_ENUM(TopButton)
    enum FailureButton { RetryButton = 0, ChangePlaylistButton = 1 };
    Q_ENUM(FailureButton)
    static constexpr int kMenuCount = 6;
    static constexpr int kChangePlaylistEntry = 5; // the menu's "Change Playlist"
    static constexpr int kNewestMovies = 40;

    explicit HomeScreenState(QObject *parent = nullptr);

    // The catalogue as the content state holds it; rows rebuild at once.
    void setCatalogue(std::vector<ContentPtr> movies, std::vector<ChannelPtr> channels,
                      std::vector<CategoryPtr> movieCategories,
                      std::vector<CategoryPtr> channelCategories, bool loading);
    // Feeds the screen from the content state and routes its actions to the containers and
    // the navigator. The screen's QML attaches it to the application's containers; tests hand
    // their own.
    void attach(AppBlocs blocs);
    Q_INVOKABLE void attach();
    // How the last load went when it ended with no catalogue at all; nothing otherwise.
    void setLoadFailure(std::optional<LoadReport> failure);
    // The line that tells the user what failed (localised, with English fallbacks).
    static QString failureText(const LoadReport &report);
    // A cached copy stands in for a failed refresh: a short message gives its time, once per
    // load however many home screens see it.
    static void tellCachedCopy(const LoadReport &report);
    // For tests: a user state other than the application's, and what "Yes" does.
    void setUserBloc(UserBloc *bloc);
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }
    EntryOpener &opener() { return m_opener; }
    EntryOpener *openerObject() { return &m_opener; }

    QVariantList menu() const;
    QVariantList movies() const { return m_movieRows; }
    QVariantList channels() const { return m_channelRows; }
    QVariantMap featured() const;
    bool loading() const { return m_loading; }
    QString loadFailure() const { return m_failure ? failureText(*m_failure) : QString(); }
    int selectedRow() const { return m_row; }
    int selectedIndex() const { return m_index; }
    bool exitDialogOpen() const { return m_exitDialogId != 0; }
    bool canNavigate() const { return m_guard.isFree(); }
    const std::vector<ContentPtr> &movieRow() const { return m_movies; }
    const std::vector<ChannelPtr> &favouriteChannels() const { return m_channels; }
    ContentPtr featuredMovie() const { return m_featured; }

    // Key down on the screen; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Pointer over an item: selects it without scrolling.
    Q_INVOKABLE void hover(int row, int index);
    Q_INVOKABLE void openMenu(int index);
    Q_INVOKABLE void openGuide();
    Q_INVOKABLE void openMovie(int index);
    Q_INVOKABLE void openChannel(int index);
    Q_INVOKABLE void watchNow();
    Q_INVOKABLE void reload();
    // The failure line's buttons: the reload, and the playlist screen.
    Q_INVOKABLE void retry() { reload(); }
    Q_INVOKABLE void changePlaylist();
    Q_INVOKABLE void openAccount();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openRecordings();
    Q_INVOKABLE void openExitDialog();
    // The screen the menu entry opens, and its properties.
    static QString menuScreen(int index, QVariantMap *properties = nullptr);

signals:
    void rowsChanged();
    void selectionChanged();
    void exitDialogOpenChanged();
    // The view gives the item the keyboard focus, or scrolls its row to it.
    void focusRequested(int row, int index);
    void scrollRequested(int row, int index, int milliseconds);
    // Actions on the shared state and the player, wired by the application.
    void channelChosen(int categoryIndex, int channelIndex);
    void watchNowRequested(const ContentPtr &movie);
    void reloadRequested();

private:
    void rebuild();
    void select(int row, int index, bool scroll);
    int rowCount(int row) const;
    void closeExitDialog();
    bool handleFailureKeys(int key);

    std::vector<ContentPtr> m_allMovies;
    std::vector<ChannelPtr> m_allChannels;
    std::vector<ContentPtr> m_movies;   // the newest, newest first
    std::vector<ChannelPtr> m_channels; // the favourites
    ContentPtr m_featured;
    QVariantList m_movieRows;
    QVariantList m_channelRows;
    bool m_loading = false;
    std::optional<LoadReport> m_failure;

    int m_row = NoRow;
    int m_index = -1;
    NavigationGuard m_guard;
    EntryOpener m_opener;
    int m_exitDialogId = 0;
    QPointer<UserBloc> m_user;
    std::function<void()> m_quit;
};
