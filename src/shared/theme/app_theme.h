/*
 * Exposes the theme to QML as two singletons, AppColors and AppFonts. Every property is CONSTANT:
 * the colours are MEMBER fields and the fonts come from getters that all call AppFonts::style. The
 * properties therefore never change after load, and QML bindings to them never re-evaluate.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Colours shared by the screens.
class AppColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor panel MEMBER panel CONSTANT)
    Q_PROPERTY(QColor backdrop MEMBER backdrop CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor imageGround MEMBER imageGround CONSTANT)
    Q_PROPERTY(QColor amber MEMBER amber CONSTANT)
    Q_PROPERTY(QColor unselected MEMBER unselected CONSTANT)
    Q_PROPERTY(QColor darkBlue MEMBER darkBlue CONSTANT)
    Q_PROPERTY(QColor seed MEMBER seed CONSTANT)
public:
    using QObject::QObject;
    // fromRgba reads 0xAARRGGBB, so an FF top byte is fully opaque.
    const QColor background = QColor::fromRgba(0xFF2B0137);
    const QColor panel = QColor::fromRgba(0xFF2C0F38);
    const QColor backdrop = QColor::fromRgba(0xDE000000); // black at 87 %
    const QColor accent = QColor::fromRgba(0xFF4C135C);
    const QColor imageGround = QColor::fromRgba(0xFF313131);
    const QColor amber = QColor::fromRgba(0xFFFFC107);
    const QColor unselected = QColor::fromRgba(0xFF9E9E9E);
    const QColor darkBlue = QColor::fromRgba(0xFF0D2A5C);
    const QColor seed = QColor::fromRgba(0xFF6750A4);
};

// The text styles of the dark theme, all Roboto; screens adjust size or colour locally.
class AppFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int fontWeightBold MEMBER fontWeightBold CONSTANT)
    Q_PROPERTY(int fontWeightMedium MEMBER fontWeightMedium CONSTANT)
    Q_PROPERTY(int fontWeightRegular MEMBER fontWeightRegular CONSTANT)
    Q_PROPERTY(int fontWeightLight MEMBER fontWeightLight CONSTANT)
    Q_PROPERTY(QFont headlineLarge READ headlineLarge CONSTANT)
    Q_PROPERTY(QFont headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(QFont headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(QFont titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(QFont titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(QFont titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(QFont bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(QFont bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(QFont displayLarge READ displayLarge CONSTANT)
    Q_PROPERTY(QFont displayMedium READ displayMedium CONSTANT)
public:
    using QObject::QObject;
    static constexpr int fontWeightBold = 700;
    static constexpr int fontWeightMedium = 500;
    // Passed straight to QFont::Weight, 300 and 200 are the values Qt calls Light and ExtraLight.
    static constexpr int fontWeightRegular = 300;
    static constexpr int fontWeightLight = 200;

    // Spacing is in pixels (AbsoluteSpacing); negative values pull letters closer together.
    static QFont style(int pixelSize, int weight, qreal letterSpacing);
    static QFont headlineLarge() { return style(32, fontWeightBold, 0.4); }
    static QFont headlineMedium() { return style(22, fontWeightMedium, 1.0); }
    static QFont headlineSmall() { return style(18, fontWeightMedium, 0.4); }
    static QFont titleLarge() { return style(20, fontWeightMedium, 0.8); }
    static QFont titleMedium() { return style(16, fontWeightMedium, 0.8); }
    static QFont titleSmall() { return style(14, fontWeightMedium, 0.8); }
    static QFont bodyLarge() { return style(16, fontWeightRegular, 0.8); }
    // A 14-pixel regular face tightened by 0.4 pixels per letter.
    static QFont bodyMedium() { return style(14, fontWeightRegular, -0.4); }
    static QFont bodySmall() { return style(12, fontWeightRegular, -0.4); }
    // The display styles use the lightest weight at body sizes.
    static QFont displayLarge() { return style(16, fontWeightLight, 0.8); }
    static QFont displayMedium() { return style(14, fontWeightLight, -0.4); }
};
