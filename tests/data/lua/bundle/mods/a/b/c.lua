abc_loads = (abc_loads or 0) + 1
return { name = ..., loads = abc_loads }
