#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

// What the shared cards and category entries ask of the program: their interface texts and
// the parental PIN question before an adult entry opens.
class CardActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Not default-constructible, so QML takes the one instance from create().
    explicit CardActions(QObject *parent) : QObject(parent) {}
    static CardActions *instance();
    static CardActions *create(QQmlEngine *, QJSEngine *);

    // The parental-control dialog; `onSuccess` runs once the entry matches the PIN in force.
    static int askPin(std::function<void()> onSuccess);
    Q_INVOKABLE int askPin(const QJSValue &onSuccess);

    // The title of a category entry: the translated name of a virtual category, else `title`.
    Q_INVOKABLE static QString categoryTitle(const QString &id, const QString &title,
                                             int revision = 0);
    // "movies", "series" or "channels" in the interface language, lower case.
    Q_INVOKABLE static QString kindWord(int contentsType, int revision = 0);
    // A poster's rating badge: one digit after the point, "0.0" when it is not a number.
    Q_INVOKABLE static QString ratingText(const QString &rating5);
};
