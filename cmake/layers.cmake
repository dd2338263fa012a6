# The layers of the program, bottom up, and for each the layers below it that its sources may
# include and that its library links. The build and the layering test both read this table.
set(DOVREL_LAYERS config util model storage engine watcher app commands shell)

# Each layer's folder, relative to the source tree: src/LAYER unless named here. The
# application's fixed configuration lives beside the sources, as data.
set(DOVREL_FOLDER_config config)

set(DOVREL_USES_config "")
set(DOVREL_USES_util "")
set(DOVREL_USES_model util)
set(DOVREL_USES_storage model util config)
set(DOVREL_USES_engine storage model util config)
set(DOVREL_USES_watcher util)
set(DOVREL_USES_app engine storage model watcher util config)
set(DOVREL_USES_commands app engine storage model watcher util config)
set(DOVREL_USES_shell commands app engine storage model watcher util config)

# Only the shell may include the window toolkit and the web view.
set(DOVREL_TOOLKIT_LAYERS shell)
set(DOVREL_TOOLKIT_INCLUDES "gtk/" "gdk/" "webkit2/" "webkit/" "jsc/" "JavaScriptCore/")

# The folder of `layer` relative to the source tree, in `out`.
function(dovrel_layer_folder layer out)
  if(DEFINED DOVREL_FOLDER_${layer})
    set(${out} ${DOVREL_FOLDER_${layer}} PARENT_SCOPE)
  else()
    set(${out} src/${layer} PARENT_SCOPE)
  endif()
endfunction()
