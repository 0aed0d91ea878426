import Quorvel

// The choice of the clock format, 12 or 24 hours.
ChoicePanel {
    kind: SettingChoiceState.TimeFormat
}
