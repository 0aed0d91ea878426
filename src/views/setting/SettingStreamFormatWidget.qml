import Quorvel

// The choice of the container of live streams.
ChoicePanel {
    kind: SettingChoiceState.StreamFormat
}
