import QtQuick
import QtQuick.Controls
import Quorvel

// Opens the dialogs that DialogService asks for and reports the answers back.
Item {
    id: host
    property var open: ({})

    Component { id: alertComponent; AlertDialogFrame {} }
    Component { id: yesNoComponent; YesNoDialog {} }

    function track(id, dialog) {
        open[id] = dialog
        dialog.closed.connect(function() {
            if (open[id] === dialog) {
                delete open[id]
                if (!dialog.answered)
                    DialogService.dismissed(id)
            }
            dialog.destroy()
        })
        dialog.open()
    }

    Connections {
        target: DialogService
        function onAlertRequested(id, content, contentProperties, width, height, title, options) {
            track(id, alertComponent.createObject(host, {
                dialogId: id, contentUrl: Navigator.urlFor(content),
                contentProperties: contentProperties, width: width, height: height,
                title: title, options: options }))
        }
        function onYesNoRequested(id, title, text, height) {
            track(id, yesNoComponent.createObject(host, {
                dialogId: id, title: title, text: text, height: height }))
        }
        function onCloseRequested(id) {
            const dialog = open[id]
            if (dialog) {
                dialog.answered = true
                dialog.close()
            }
        }
    }
}
