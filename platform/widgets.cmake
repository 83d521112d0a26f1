# vantor_platform: filled in by the object model and widgets work
