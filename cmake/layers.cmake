# The layers of the program, bottom up, and for each the layers below it that its sources may
# include and that its library links. The build and the layering test both read this table.
set(DOVREL_LAYERS util model storage engine watcher app commands shell)

set(DOVREL_USES_util "")
set(DOVREL_USES_model util)
set(DOVREL_USES_storage model util)
set(DOVREL_USES_engine storage model util)
set(DOVREL_USES_watcher util)
set(DOVREL_USES_app engine storage model watcher util)
set(DOVREL_USES_commands app engine storage model watcher util)
set(DOVREL_USES_shell commands app engine storage model watcher util)

# Only the shell may include the window toolkit and the web view.
set(DOVREL_TOOLKIT_LAYERS shell)
set(DOVREL_TOOLKIT_INCLUDES "gtk/" "gdk/" "webkit2/" "webkit/" "jsc/" "JavaScriptCore/")
