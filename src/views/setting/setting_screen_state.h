#pragma once

#include "shared/utils/contents_type.h"
#include "views/cards/navigation_guard.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The settings page: fifteen entries in a grid of four columns, each opening a dialog (or the
// playlist page), and the device's address and key. Its texts follow the interface language.
class SettingScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString macAddress READ macAddress CONSTANT)
    Q_PROPERTY(QString deviceKey READ deviceKey CONSTANT)
public:
    enum Entry {
        ParentControl,
        ChangePlaylist,
        ChangeLanguage,
        HideLiveCategories,
        HideVodCategories,
        HideSeriesCategories,
        ClearHistoryMovies,
        ClearHistorySeries,
        LiveStreamFormat,
        Automatic,
        TimeFormat,
        SubtitleSettings,
        AudioLanguage,
        SubtitleLanguage,
        Recordings,
        EntryCount
    };
    Q_ENUM(Entry)
    static constexpr int kColumns = 4;

    explicit SettingScreenState(QObject *parent = nullptr);

    // Title and image of each entry, in grid order.
    QVariantList entries() const;
    int selectedIndex() const { return m_selected; }
    QString macAddress() const;
    QString deviceKey() const;

    // Key down on the page; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Makes entry `index` the selected one; it gets the keyboard focus 50 ms later.
    Q_INVOKABLE void selectItem(int index);
    // The pointer entered an entry.
    Q_INVOKABLE void hover(int index);
    // Opens what entry `index` stands for.
    Q_INVOKABLE void onClick(int index);
    Q_INVOKABLE void goBack();

    void changePassword();
    void selectLanguage();
    void hideCatgegories(ContentsType kind);
    void clearData(ContentsType kind);
    void setStreamFormat();
    void setUpdatePeriod();
    void setTimeFormat();
    void setSubtitle();
    void setTrackLanguage(bool subtitle);
    void setRecordings();

signals:
    void entriesChanged();
    void selectedIndexChanged();
    void focusRequested(int index);

private:
    int m_selected = -1;
    int m_dialog = 0; // the last dialog opened from the page
    NavigationGuard m_guard;
};
