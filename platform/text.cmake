# vantor_platform_text: filled in by the text conversions work
