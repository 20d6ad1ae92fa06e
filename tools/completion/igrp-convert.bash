# bash completion for igrp-convert                          -*- shell-script -*-
# Installed as bash-completion/completions/igrp-convert, loaded on demand.
# The option and conversion lists are checked against igrp-convert --help
# by the test suite.

_igrp_convert_options='--object --source -o --output --json --library --color= -h --help --version'
_igrp_convert_conversions='7.0-8.0 11.5-12.0 ospf-tags igrp_params_convert_70_to_80 igrp_parameters_11_5_to_12_0_convert igrp_redist_ospf_process_tag_convert'
# Options that take the next word as their value.
_igrp_convert_valued='--object|--source|-o|--output|--library'

_igrp_convert()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --object | --source)
            return
            ;;
        -o | --output)
            _filedir json
            return
            ;;
        --library)
            _filedir '@(so|so.+([0-9.]))'
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$_igrp_convert_options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # The first word that is no option nor an option's value is the
    # conversion; model files (and folders to find them in) follow.
    local i positional=0 after_dashdash=
    for ((i = 1; i < cword; i++)); do
        if [[ -n $after_dashdash || ${words[i]} != -* ]]; then
            positional=$((positional + 1))
        elif [[ ${words[i]} == -- ]]; then
            after_dashdash=1
        elif [[ ${words[i]} == @($_igrp_convert_valued) ]]; then
            i=$((i + 1))
        fi
    done
    if ((positional == 0)); then
        COMPREPLY=($(compgen -W "$_igrp_convert_conversions" -- "$cur"))
    else
        _filedir json
    fi
} &&
    complete -F _igrp_convert igrp-convert

# ex: filetype=sh
