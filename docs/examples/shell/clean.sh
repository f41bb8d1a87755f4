deactivate                # leave the environment, then remove it
rm -rf ~/venvs/tarvo
git clean -n -d -X        # in the clone: lists what git ignores...
git clean -f -d -X        # ...and removes it
