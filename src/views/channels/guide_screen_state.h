#pragma once

#include "guide_layout.h"
#include "live_list_models.h"
#include "live_screen_state.h"
#include "live_support.h"
#include "models/category.h"
#include "models/channel.h"
#include "shared/utils/catalogue_lookup.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

// The programme guide of a channel category on one timeline: channels down, half hours across,
// from up to seven days back to three days ahead. The guide of each channel is fetched when its
// row comes into view and kept for the session. Enter plays the programme on air, replays an
// archived one or sets a reminder for one to come.
class GuideScreenState : public LiveScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CategoryListModel *categories READ categories CONSTANT)
    Q_PROPERTY(ChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY listsChanged)
    Q_PROPERTY(QString categoryTitle READ categoryTitle NOTIFY listsChanged)
    Q_PROPERTY(bool categoryBarActive READ categoryBarActive NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(int firstRow READ firstRow NOTIFY viewChanged)
    Q_PROPERTY(int visibleRows READ visibleRows WRITE setVisibleRows NOTIFY viewChanged)
    Q_PROPERTY(qint64 viewStart READ viewStart NOTIFY viewChanged)
    Q_PROPERTY(qint64 visibleSeconds READ visibleSeconds WRITE setVisibleSeconds NOTIFY viewChanged)
    Q_PROPERTY(QString dayText READ dayText NOTIFY viewChanged)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString detailTime READ detailTime NOTIFY selectionChanged)
    Q_PROPERTY(QString detailDescription READ detailDescription NOTIFY selectionChanged)
    Q_PROPERTY(QString detailChannel READ detailChannel NOTIFY selectionChanged)
    Q_PROPERTY(QString detailStatus READ detailStatus NOTIFY selectionChanged)
    // The channel whose row the grid opens on (the one the channels screen shows), when given.
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId)

public:
    using Clock = std::function<qint64()>;
    // How far the timeline reaches, in local days from today.
    static constexpr int kDaysBack = 7;
    static constexpr int kDaysAhead = 3;

    explicit GuideScreenState(QObject *parent = nullptr);
    ~GuideScreenState() override;

    // For tests and benchmarks: the guide, the clock and the time zone other than the
    // application's.
    void setGuideSource(live::GuideSource source) { m_guide = std::move(source); }
    void setClock(Clock clock);
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    // Forgets every guide fetched this session (a new catalogue does so by itself).
    static void clearCache();

    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &id) { m_channelId = id; }

    CategoryListModel *categories() { return &m_categoryModel; }
    ChannelListModel *channels() { return &m_channelModel; }
    int selectedCategoryIndex() const { return m_categoryPosition; }
    QString categoryTitle() const;
    bool categoryBarActive() const { return m_categoryBarActive; }
    int selectedRow() const { return m_row; }
    int selectedSlot() const { return m_slot; }
    int firstRow() const { return m_firstRow; }
    int visibleRows() const { return m_visibleRows; }
    void setVisibleRows(int rows);
    qint64 viewStart() const { return m_viewStart; }
    qint64 visibleSeconds() const { return m_visibleSeconds; }
    void setVisibleSeconds(qint64 seconds);
    qint64 now() const { return m_clock(); }
    QString dayText() const;
    QString detailTitle() const;
    QString detailTime() const;
    QString detailDescription() const;
    QString detailChannel() const;
    QString detailStatus() const;

    // The timeline: every row's slots cover [windowStart, windowEnd); the view scrolls over
    // [scrollStart, windowEnd), which reaches back as far as a fetched guide does.
    qint64 windowStart() const { return m_windowStart; }
    qint64 windowEnd() const { return m_windowEnd; }
    qint64 scrollStart() const { return m_scrollStart; }

    int rowCount() const { return m_channelModel.count(); }
    // A row's slots; one gap over the whole window while its guide is not there.
    const std::vector<guide::Slot> &rowSlots(int row) const;
    const guide::Programme *programme(int row, const guide::Slot &slot) const;
    enum class RowState { Waiting, Loaded, Failed };
    RowState rowState(int row) const;
    // A programme's texts as the grid shows them.
    static QString titleOf(const guide::Programme &programme);
    // A time of day in the user's clock format.
    static QString clockText(qint64 seconds);
    bool hasReminder(int row, const guide::Programme &programme) const;
    // Recorded, or to be: the grid's red mark.
    bool hasRecording(int row, const guide::Programme &programme) const;
    // The record key on the selected programme: a future one is scheduled (or no longer),
    // the one on air recorded now, a past one with an archive copied from it.
    void recordSelected();
    // An adult channel's programmes stay hidden ("Locked") until the PIN has been given.
    bool rowLocked(int row) const;
    static QString lockedText();

    // A channel's guide as fetched, shared by the session's cache and the rows.
    struct ChannelGuide;

    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void selectCategory(int position);
    // The mouse: rows and seconds to scroll by, and a click at a row and a time.
    Q_INVOKABLE void scrollRows(int rows);
    Q_INVOKABLE void scrollTime(qint64 seconds);
    Q_INVOKABLE void clickAt(int row, qint64 time, bool activate);
    // Enter on the selected programme.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void goBack();
    // Moves the view (the benchmark's scrolls, and the keys' own).
    void setViewStart(qint64 start);
    void setFirstRow(int row);

signals:
    void listsChanged();
    void viewChanged();
    // New guide data in some rows, or the hour moved on: the grid draws again.
    void gridChanged();

private:
    int openingRow() const;

    QString m_channelId;
    struct Row {
        std::shared_ptr<const ChannelGuide> guide;
        // Laid out when the row is asked for; dropped when it is far from the view.
        mutable std::vector<guide::Slot> cells;
    };

    void contentChanged() override;
    void completed() override;
    void rebuildRows();
    void fetchVisible();
    QCoro::Task<> fetch(ChannelPtr channel);
    void guideArrived(const std::string &channelId,
                      const std::shared_ptr<const ChannelGuide> &fetched);
    void layOut(int row);
    void dropFarCells() const;
    void select(int row, int slot, bool keepTime = false);
    void reselect();
    void moveRow(int row);
    void revealSlot();
    void updateScrollStart(const ChannelGuide &guide);
    bool needsPin(const ChannelModel &channel) const;
    const guide::Slot *selectedSlotPtr() const;
    const guide::Programme *selectedProgramme() const;
    void playArchived(int row, const guide::Programme &programme);
    void toggleReminder(int row, const guide::Programme &programme);

    live::GuideSource m_guide;
    Clock m_clock;
    QTimeZone m_zone;
    CategoryListModel m_categoryModel;
    ChannelListModel m_channelModel;
    std::vector<CategoryPtr> m_categoryList;
    catalogue::HiddenCategories m_hidden;
    int m_categoryPosition = -1;
    CategoryPtr m_category;
    const void *m_catalogue = nullptr;
    std::vector<Row> m_rows;
    mutable std::vector<int> m_laidOut; // rows holding their cells
    std::vector<guide::Slot> m_emptyRow;
    std::unordered_set<std::string> m_inFlight;
    bool m_categoryBarActive = false;
    int m_row = 0;
    int m_slot = -1;
    qint64 m_focusTime = 0; // the time Up and Down keep
    int m_firstRow = 0;
    int m_visibleRows = 8;
    qint64 m_windowStart = 0, m_windowEnd = 0, m_scrollStart = 0;
    qint64 m_viewStart = 0;
    qint64 m_visibleSeconds = 4 * guide::kHalfHour;
    QTimer m_minute;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
