/*
 * Works out how each star in a row is filled: a rating of 3.7 on five stars gives 1, 1, 1, 0.5, 0,
 * and NaN or infinity counts as 0.
 */
#include "rating_stars.h"

#include <cmath>

QVariantList RatingStars::fills(qreal rating, int count) {
    if (!std::isfinite(rating))
        rating = 0;
    QVariantList stars;
    for (int i = 0; i < count; ++i) {
        const qreal left = rating - i;
        stars << (left >= 1 ? 1.0 : left >= 0.5 ? 0.5 : 0.0);
    }
    return stars;
}
