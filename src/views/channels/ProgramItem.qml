import QtQuick
import Quorvel

// A guide row of the channels screen: start and stop time, then the title, on one line. The
// programme on air (the first row) is amber.
Item {
    id: row
    property string time
    property string title
    property bool first: false
    signal clicked()

    implicitHeight: 30
    Text {
        anchors.fill: parent
        verticalAlignment: Text.AlignVCenter
        text: row.time + "  " + row.title
        color: row.first ? AppColors.amber : "white"
        font.pixelSize: 17
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
