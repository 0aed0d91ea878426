#pragma once

#include "blocs/app_blocs.h"
#include "blocs/shared_list.h"
#include "models/category.h"
#include "models/channel.h"
#include "models/content.h"
#include "repositories/content/title_index.h"
#include "search_channel_list_model.h"
#include "shared/utils/contents_type.h"
#include "views/cards/entry_opener.h"
#include "views/cards/navigation_guard.h"
#include "views/contents/content_list_model.h"

#include <QObject>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

// The global search: live channels, movies and series of the playlist whose titles hold the
// content state's second search text, in three rows of cards. Keys move between the rows like
// a remote; opening a card asks for the PIN where needed, then opens the channels screen on
// that channel or the detail page.
class SearchScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY resultsChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY resultsChanged)
    Q_PROPERTY(SearchChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(ContentListModel *movies READ movies CONSTANT)
    Q_PROPERTY(ContentListModel *series READ series CONSTANT)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY canNavigateChanged)
    Q_PROPERTY(EntryOpener *opener READ opener CONSTANT)
public:
    // The rows, by the kind of their cards; `none`: nothing selected.
    enum Row {
        NoRow = int(ContentsType::none),
        ChannelRow = int(ContentsType::channel),
        MovieRow = int(ContentsType::movie),
        SeriesRow = int(ContentsType::series),
    };
    Q_ENUM(Row)

    explicit SearchScreenState(QObject *parent = nullptr);
    // However the screen is closed (the channels screen's back also closes it), the search
    // text goes with it.
    ~SearchScreenState() override;

    void classBegin() override {}
    // Made by QML: follows the application's state containers.
    void componentComplete() override;
    // Follows these containers (tests hand their own).
    void attach(AppBlocs blocs);

    struct Catalogue {
        std::vector<CategoryPtr> channelCategories, movieCategories, seriesCategories;
        SharedList<ChannelModel> channels = makeSharedList<ChannelModel>();
        SharedList<ContentModel> movies = makeSharedList<ContentModel>();
        SharedList<ContentModel> series = makeSharedList<ContentModel>();
    };
    // What the screen searches and with which text; rebuilds at once.
    void setCatalogue(Catalogue catalogue, QString searchText, bool loading);

    bool loading() const { return m_loading; }
    QString searchText() const { return m_search; }
    SearchChannelListModel *channels() { return &m_channels; }
    ContentListModel *movies() { return &m_movies; }
    ContentListModel *series() { return &m_series; }
    int selectedRow() const { return m_row; }
    int selectedIndex() const { return m_index; }
    bool canNavigate() const { return m_guard.isFree(); }
    EntryOpener *opener() { return &m_opener; }

    // Key down on the screen; true when used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectItem(int row, int index, bool willScroll = false);
    // The pointer entered a card: selects it without scrolling.
    Q_INVOKABLE void hover(int row, int index);
    // Enter: opens the selected card (the PIN first where needed).
    Q_INVOKABLE void openSelected();
    Q_INVOKABLE void goBack();

signals:
    void resultsChanged();
    void selectionChanged();
    void canNavigateChanged();
    // The view gives the card the keyboard focus, scrolls a row to a card, or the page to a row.
    void focusRequested(int row, int index);
    void scrollRequested(int row, int index, int milliseconds);
    void pageScrollRequested(int row, int milliseconds);
    // For the content state: leaving clears the second search text; a channel card selects
    // its category and channel for the channels screen.
    void clearSearchRequested();
    void channelChosen(int categoryIndex, int channelIndex);

private:
    void refilter();
    int rowCount(int row) const;
    void clearSearchOnce();
    void followStack();

    Catalogue m_catalogue;
    TitleIndex m_channelTitles, m_movieTitles, m_seriesTitles;
    QString m_search;
    bool m_loading = false;
    SearchChannelListModel m_channels;
    ContentListModel m_movies;
    ContentListModel m_series;

    int m_row = NoRow;
    int m_index = -1;
    bool m_searchCleared = false;
    bool m_onStack = false;
    NavigationGuard m_guard;
    EntryOpener m_opener;
};
