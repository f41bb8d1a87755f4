git clone "$TARVO_REPOSITORY" tarvo    # a URL, a path or a bundle file
cd tarvo
