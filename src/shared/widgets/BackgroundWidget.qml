import QtQuick
import Quorvel

// The page frame of every screen.
Rectangle {
    color: AppColors.background
}
