# vantor_platform_base: short strings, conversions, format settings, components, message dialog, executable name
