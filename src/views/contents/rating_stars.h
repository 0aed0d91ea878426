#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// How a row of rating stars is filled: whole, half or empty stars for a rating on `count`.
class RatingStars : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit RatingStars(QObject *parent = nullptr) : QObject(parent) {}
    // One value per star: 1 full, 0.5 half, 0 empty. (A variant list: a Repeater takes it as
    // its model.)
    Q_INVOKABLE static QVariantList fills(qreal rating, int count);
};
