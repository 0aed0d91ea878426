import Quorvel

// The preferred subtitle language: the stream's own choice, none, or an interface language.
ChoicePanel {
    kind: SettingChoiceState.SubtitleLanguage
}
