import Quorvel

// The preferred audio language: the stream's own, or one of the interface languages.
ChoicePanel {
    kind: SettingChoiceState.AudioLanguage
}
