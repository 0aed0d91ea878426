#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ContentBloc;

// The C++ half of every search field: it shows the content state's search text it writes
// (`primary`: searchTitle, else secondSearchTitle) and sends each change, whole and at once,
// to the content state. Every screen's field goes through it.
class SearchFieldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool primary READ primary WRITE setPrimary NOTIFY primaryChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateTextChanged)
public:
    explicit SearchFieldState(QObject *parent = nullptr);

    // For tests: a content state other than the application's.
    void setContentBloc(ContentBloc *bloc);

    bool primary() const { return m_primary; }
    void setPrimary(bool primary);
    // The search text the content state holds now.
    QString stateText() const;

    // The field's whole new text.
    Q_INVOKABLE void search(const QString &text);

signals:
    void primaryChanged();
    void stateTextChanged();

private:
    ContentBloc *bloc();

    QPointer<ContentBloc> m_bloc;
    bool m_attached = false;
    bool m_primary = true;
};
