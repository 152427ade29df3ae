return "bundle"
