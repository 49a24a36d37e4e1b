# bash completion for dorvane-cli                          -*- shell-script -*-

_dorvane_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="stamp dates undo redo history tags"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands -h --help --version" -- "$cur"))
        return
    fi

    local command=${words[1]}
    case $command in
        stamp)
            case $prev in
                --sources)
                    COMPREPLY=($(compgen -W "exif all name xmp takeout icloud gps digitized folder modify exif,name exif,xmp,takeout,name" -- "$cur"))
                    return
                    ;;
                --shift | --camera)
                    return
                    ;;
                --shift-from)
                    _filedir
                    return
                    ;;
                -e | --ext)
                    COMPREPLY=($(compgen -W ".jpg .jpg.jpeg .jpg.jpeg.heic .nef .cr2 .cr3 .raf '*'" -- "$cur"))
                    return
                    ;;
                -j | --jobs)
                    COMPREPLY=($(compgen -W "1 2 4 8 16 32" -- "$cur"))
                    return
                    ;;
                --log)
                    _filedir
                    return
                    ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-r --recursive --follow-links -e --ext -n --dry-run -j --jobs
                    --strict --log --no-journal --no-cache --wait-lock --sources --use-offset --shift
                    --shift-from --camera --precise -q --quiet -h --help" -- "$cur"))
                return
            fi
            _filedir
            ;;
        dates)
            case $prev in
                --sources)
                    COMPREPLY=($(compgen -W "all exif name xmp takeout icloud gps digitized folder modify" -- "$cur"))
                    return
                    ;;
                --shift | --camera)
                    return
                    ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--strict --sources --use-offset --shift --precise --camera
                    -h --help --" -- "$cur"))
                return
            fi
            _filedir
            ;;
        undo | redo)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-n --dry-run --no-journal --force --wait-lock -h --help" -- "$cur"))
                return
            fi
            # The journal names history lists, newest first, or a journal file.
            local names
            names=$("$1" history 2>/dev/null | cut -f1 | tac)
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            [[ $cur == */* ]] && _filedir journal
            ;;
        history)
            COMPREPLY=($(compgen -W "-h --help" -- "$cur"))
            ;;
        tags)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--strict -h --help --" -- "$cur"))
                return
            fi
            _filedir
            ;;
    esac
} &&
    complete -F _dorvane_cli dorvane-cli

# ex: filetype=sh
