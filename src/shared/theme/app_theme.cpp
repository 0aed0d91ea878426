/*
 * Builds a Roboto QFont from a pixel size, weight and absolute letter spacing, for the AppFonts
 * styles.
 */
#include "app_theme.h"

QFont AppFonts::style(int pixelSize, int weight, qreal letterSpacing) {
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}
