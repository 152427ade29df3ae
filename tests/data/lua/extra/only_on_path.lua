return "from package.path"
