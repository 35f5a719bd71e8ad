"""ruzadeze: build and solve optimization models."""
