import QtQuick
import Quorvel

// A rating shown as stars, whole, half or empty; not changeable.
Row {
    id: starRow
    property real rating: 0
    property int count: 10
    property real starSize: 20
    spacing: 2

    Repeater {
        model: RatingStars.fills(starRow.rating, starRow.count)
        Item {
            required property real modelData
            width: starRow.starSize
            height: starRow.starSize
            TintedImage {
                size: starRow.starSize
                tint: Qt.rgba(1, 1, 1, 0.25)
                source: "qrc:/assets/images/star.png"
            }
            Item {
                objectName: "starFill"
                width: starRow.starSize * parent.modelData
                height: starRow.starSize
                clip: true
                TintedImage {
                    size: starRow.starSize
                    tint: AppColors.amber
                    source: "qrc:/assets/images/star.png"
                }
            }
        }
    }
}
