#pragma once

#include "blocs/app_blocs.h"
#include "shared/utils/contents_type.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlparserstatus.h>

// A list of rows with tick boxes, a highlighted row moved by the arrow keys, and a selection
// of ids. The selection may also hold ids that are not listed (other kinds of category): the
// list changes only the ids of its own rows and leaves the others where they are. The rows are
// the records of one kind (live, movie or series) of the content state.
class CheckListState : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int kind READ kindValue WRITE setKindValue NOTIFY kindChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Every row ticked: the second button then reads "Unselect All".
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(int dialogId READ dialogId WRITE setDialogId NOTIFY dialogIdChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, CheckedRole, HighlightedRole };
    struct Row {
        QString id;
        QString title;
    };

    explicit CheckListState(ContentsType kind, QObject *parent = nullptr);

    void classBegin() override {}
    // Made by QML: the program's containers, then the rows.
    void componentComplete() override;
    // Takes the rows from `blocs`.
    void attach(AppBlocs blocs);

    ContentsType kind() const { return m_kind; }
    int kindValue() const { return int(m_kind); }
    // Channel, movie or series; other kinds are ignored.
    void setKindValue(int kind);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    int currentIndex() const { return m_index; }
    bool allSelected() const;
    int dialogId() const { return m_dialogId; }
    void setDialogId(int id);
    const QStringList &selection() const { return m_selection; }
    bool isChecked(int row) const;

    // Arrow down and up move the highlight within the rows; Enter and Space tick or untick the
    // highlighted row. True when the key was used.
    Q_INVOKABLE bool handleKeyboard(int key, bool isAutoRepeat);
    // Highlights a row; it gets the keyboard focus 50 ms later.
    Q_INVOKABLE void selectItem(int index);
    // Ticks or unticks a row (a tap on it).
    Q_INVOKABLE void onClick(int index);
    // "Select All" ticks every row, "Unselect All" unticks them.
    Q_INVOKABLE void toggleAll();
    // Closes the dialog without keeping anything.
    Q_INVOKABLE void cancel();

signals:
    void kindChanged();
    void currentIndexChanged();
    void countChanged();
    void selectionChanged();
    void dialogIdChanged();
    void focusRequested(int index);

protected:
    // Rebuilds the rows (and the selection) from the containers.
    virtual void load() = 0;
    const AppBlocs &blocs() const { return m_blocs; }
    void setRows(QList<Row> rows, QStringList selection);
    void closeDialog();

private:
    void selectionReset();

    ContentsType m_kind;
    AppBlocs m_blocs;
    QList<Row> m_rows;
    QStringList m_selection; // in the order the ids were added
    QSet<QString> m_selected;
    int m_index = 0;
    int m_dialogId = 0;
};
