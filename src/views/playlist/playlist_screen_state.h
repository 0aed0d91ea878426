#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlayListBloc;

// The playlist screen: the device's playlists in a three-column grid, the one in use marked,
// and the values the user needs to attach playlists on the service's web site.
class PlaylistScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY playlistsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString macAddress READ macAddress CONSTANT)
    Q_PROPERTY(QString deviceKey READ deviceKey CONSTANT)
    Q_PROPERTY(QString siteUrl READ siteUrl CONSTANT)
    Q_PROPERTY(QString playlistPageUrl READ playlistPageUrl CONSTANT)
public:
    static constexpr int kColumns = 3;

    explicit PlaylistScreenState(QObject *parent = nullptr);
    // For tests: a bloc other than the application's.
    void setBloc(PlayListBloc *bloc);

    QVariantList playlists() const { return m_playlists; }
    int selectedIndex() const { return m_selected; }
    QString macAddress() const;
    QString deviceKey() const;
    QString siteUrl() const;
    QString playlistPageUrl() const;

    // Key down on the screen; true when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Changes to the playlist at `index`, unless it is the one in use.
    Q_INVOKABLE void selectItem(int index);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void openWebsite() const;
    // A playlist's address as the card shows it: passwords (in the query or the user part)
    // hidden.
    static QString shownAddress(const QString &url);

signals:
    void playlistsChanged();
    void selectedIndexChanged();
    // The view gives the card at `index` the keyboard focus.
    void focusRequested(int index);

private:
    void rebuild();
    void select(int index);

    QPointer<PlayListBloc> m_bloc;
    QVariantList m_playlists;
    QStringList m_ids;
    QString m_selectedId;
    int m_selected = -1;
};
