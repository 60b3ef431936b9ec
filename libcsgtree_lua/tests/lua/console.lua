-- Console helpers: number formatting and the plug-in interface version.
dofile(Path .. 'check.lua')

check(float2str(3.14159, 2) == '3.14', 'two digits')
check(float2str(3.14159, 0) == '3', 'no digits')
check(float2str(1, 3) == '1.000', 'padded digits')
check(float2str(2.5, -1) == '2' or float2str(2.5, -1) == '3', 'negative count is taken as 0')
check(plugin_system_version() == '0.11', 'interface version')
check(select('#', print('from console.lua')) == 0, 'print returns nothing')

emit(Void, 0)
