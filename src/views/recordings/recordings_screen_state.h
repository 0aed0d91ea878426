#pragma once

#include "views/cards/navigation_guard.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The recordings screen: every recording of the playlist, newest first, with its state; Enter
// plays one that has a file, Delete asks and deletes, the record key stops a running one, and
// the free space of the recordings folder shows below.
class RecordingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString freeSpaceText READ freeSpaceText NOTIFY rowsChanged)
public:
    explicit RecordingsScreenState(QObject *parent = nullptr);

    QVariantList rows() const { return m_rows; }
    int selectedIndex() const { return m_selected; }
    QString freeSpaceText() const;
    // The ids in the order shown.
    const QStringList &ids() const { return m_ids; }

    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void play(int index);
    Q_INVOKABLE void askDelete(int index);
    Q_INVOKABLE void goBack();

    // "850 KB", "12.3 MB", "4.1 GB".
    static QString sizeText(qint64 bytes);

signals:
    void rowsChanged();
    void selectionChanged();

private:
    void rebuild();

    QVariantList m_rows;
    QStringList m_ids;
    int m_selected = -1;
    NavigationGuard m_guard;
};
