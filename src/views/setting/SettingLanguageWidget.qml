import Quorvel

// The choice of the interface language.
ChoicePanel {
    kind: SettingChoiceState.Language
}
