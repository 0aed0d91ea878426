import Quorvel

// The choice of how often the catalogue is fetched again.
ChoicePanel {
    kind: SettingChoiceState.UpdatePeriod
}
